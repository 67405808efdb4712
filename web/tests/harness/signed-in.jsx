// The session of the token in session storage, as the frame would share it.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { LoadingNote } from '../../src/components/notes.jsx';
import { ToastHost } from '../../src/components/toasts.jsx';
import { api_get } from '../../src/lib/api.js';
import { error_text } from '../../src/lib/request-error.js';
import { SessionContext } from '../../src/lib/session.js';

export function SignedIn({ children }) {
  const [me, set_me] = useState(null);
  const [failure, set_failure] = useState(null);
  const [refreshKey, set_refresh] = useState(0);
  const bump = useCallback(() => set_refresh((k) => k + 1), []);
  useEffect(() => {
    api_get('/api/me').then(set_me, (e) => set_failure(error_text(e)));
  }, []);
  const session = useMemo(
    () => me && { user: me.user, shopName: me.shop_name, refreshKey, bump, setShopName: () => {} },
    [me, refreshKey, bump],
  );
  if (!session) return <LoadingNote error={failure} />;
  return (
    <SessionContext.Provider value={session}>
      <ToastHost>{children(session)}</ToastHost>
    </SessionContext.Provider>
  );
}
