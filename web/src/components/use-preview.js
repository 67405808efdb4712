// A server-side preview of what a form would do: asked 250 ms after the last
// change of the body (compared as JSON), nothing asked while there is no
// body. Only the answer of the newest request is shown.
import { useEffect, useRef, useState } from 'react';
import { api_post } from '../lib/api.js';
import { error_text } from '../lib/request-error.js';

export function use_preview(path, body, delay = 250) {
  const [preview, set_preview] = useState(null);
  const [error, set_error] = useState(null);
  const sent = useRef(0);
  const text = body ? JSON.stringify(body) : '';

  useEffect(() => {
    const mine = ++sent.current;
    if (!text || !path) {
      set_preview(null);
      set_error(null);
      return undefined;
    }
    const timer = setTimeout(() => {
      api_post(path, JSON.parse(text)).then(
        (answer) => {
          if (mine !== sent.current) return;
          set_preview(answer);
          set_error(null);
        },
        (err) => {
          if (mine !== sent.current) return;
          set_preview(null);
          set_error(error_text(err));
        },
      );
    }, delay);
    return () => clearTimeout(timer);
  }, [path, text, delay]);

  return { preview, error };
}
