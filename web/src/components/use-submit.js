// Runs one request of a form: busy while it runs, the error text on failure.
// Gives the work's result, or undefined after a failure. A second run while
// one is still going (a double click) is dropped, not sent.
import { useCallback, useRef, useState } from 'react';
import { error_text } from '../lib/request-error.js';

export function use_submit() {
  const [busy, set_busy] = useState(false);
  const [error, setError] = useState(null);
  const running = useRef(false);

  const run = useCallback(async (work) => {
    if (running.current) return undefined;
    running.current = true;
    set_busy(true);
    setError(null);
    try {
      return await work();
    } catch (err) {
      setError(error_text(err));
      return undefined;
    } finally {
      running.current = false;
      set_busy(false);
    }
  }, []);

  return { busy, error, setError, run };
}
