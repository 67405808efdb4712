// Registers the approval dialog with the API client while the signed-in
// frame is shown; one ask at a time.
import { useEffect, useRef, useState } from 'react';
import { set_approval_handler } from '../../lib/api.js';
import { ApprovalDialog } from './approval-dialog.jsx';

export function ApprovalHost() {
  const [ask, set_ask] = useState(null);
  const pending = useRef(null);
  const count = useRef(0);

  useEffect(() => {
    set_approval_handler(
      (perm, message) =>
        new Promise((resolve) => {
          // A second ask while one is open settles the first with nothing.
          pending.current?.resolve(null);
          const entry = { id: ++count.current, perm, message, resolve };
          pending.current = entry;
          set_ask(entry);
        }),
    );
    return () => {
      set_approval_handler(null);
      pending.current?.resolve(null);
      pending.current = null;
    };
  }, []);

  if (!ask) return null;
  const settle = (token) => {
    if (pending.current === ask) pending.current = null;
    set_ask(null);
    ask.resolve(token || null);
  };
  return <ApprovalDialog key={ask.id} perm={ask.perm} message={ask.message} onSettle={settle} />;
}
