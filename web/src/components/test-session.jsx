// A signed-in session for component tests.
import { useCallback, useMemo, useState } from 'react';
import { SessionContext } from '../lib/session.js';

export function TestSession({ children, user = { id: 1, display_name: 'مدير المحل', role: 'admin', perms: [] } }) {
  const [refreshKey, set_refresh] = useState(0);
  const bump = useCallback(() => set_refresh((k) => k + 1), []);
  const value = useMemo(
    () => ({ user, shopName: 'محل النور', refreshKey, bump, setShopName: () => {} }),
    [user, refreshKey, bump],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}
