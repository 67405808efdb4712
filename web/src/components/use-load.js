// Loads data when shown, when a dependency or the session's refresh key
// changes, or on reload. A run that a newer one overtook is dropped, and a
// failure keeps the data already on screen.
import { useCallback, useEffect, useRef, useState } from 'react';
import { error_text } from '../lib/request-error.js';
import { use_session } from '../lib/session.js';

export function use_load(loader, deps = []) {
  const { refreshKey } = use_session();
  const [data, set_data] = useState(undefined);
  const [error, set_error] = useState(null);
  const [tick, set_tick] = useState(0);
  const loader_ref = useRef(loader);
  loader_ref.current = loader;

  useEffect(() => {
    let current = true;
    Promise.resolve()
      .then(() => loader_ref.current())
      .then(
        (result) => {
          if (!current) return;
          set_data(result);
          set_error(null);
        },
        (err) => {
          if (current) set_error(error_text(err));
        },
      );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, refreshKey, tick]);

  const reload = useCallback(() => set_tick((t) => t + 1), []);
  return { data, error, reload };
}
