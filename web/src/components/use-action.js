// Runs one save: busy while it runs, the error text on failure (no toast),
// a success toast and a refresh of every loaded list on success. What the
// form shows next (a receipt, a closed dialog) is painted first: the toast
// and the refresh, a transition, come after that frame.
import { startTransition, useCallback } from 'react';
import { after_paint } from '../lib/after-paint.js';
import { use_session } from '../lib/session.js';
import { use_notify } from './toasts.jsx';
import { use_submit } from './use-submit.js';

export function use_action() {
  const { bump } = use_session();
  const notify = use_notify();
  const { busy, error, setError, run: submit } = use_submit();

  const run = useCallback(
    (work, success_text) =>
      submit(async () => {
        const result = await work();
        after_paint(() => {
          if (success_text) notify(success_text);
          startTransition(bump);
        });
        return result;
      }),
    [submit, bump, notify],
  );

  return { busy, error, setError, run };
}
