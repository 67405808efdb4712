// What the frame shares with every screen while a user is signed in:
// user, shopName, refreshKey, bump, setShopName.
import { createContext, useContext } from 'react';

export const SessionContext = createContext(null);

export function use_session() {
  const session = useContext(SessionContext);
  if (!session) throw new Error('no session');
  return session;
}
