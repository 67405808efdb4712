// Runs one save: busy while it runs, the error text on failure (no toast),
// a success toast and a refresh of every loaded list on success.
import { useCallback, useState } from 'react';
import { error_text } from '../lib/request-error.js';
import { use_session } from '../lib/session.js';
import { use_notify } from './toasts.jsx';

export function use_action() {
  const { bump } = use_session();
  const notify = use_notify();
  const [busy, set_busy] = useState(false);
  const [error, setError] = useState(null);

  const run = useCallback(
    async (work, success_text) => {
      set_busy(true);
      setError(null);
      try {
        const result = await work();
        if (success_text) notify(success_text);
        bump();
        return result;
      } catch (err) {
        setError(error_text(err));
        return undefined;
      } finally {
        set_busy(false);
      }
    },
    [bump, notify],
  );

  return { busy, error, setError, run };
}
