// Runs one request of a form: busy while it runs, the error text on failure.
// Gives the work's result, or undefined after a failure.
import { useCallback, useState } from 'react';
import { error_text } from '../lib/request-error.js';

export function use_submit() {
  const [busy, set_busy] = useState(false);
  const [error, setError] = useState(null);

  const run = useCallback(async (work) => {
    set_busy(true);
    setError(null);
    try {
      return await work();
    } catch (err) {
      setError(error_text(err));
      return undefined;
    } finally {
      set_busy(false);
    }
  }, []);

  return { busy, error, setError, run };
}
