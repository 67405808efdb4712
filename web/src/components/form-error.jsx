import { useEffect, useRef } from 'react';

// The form's error line; it takes the focus whenever an error is set or
// changes, so a screen reader reads it and the user sees it.
export function FormError({ error }) {
  const ref = useRef(null);
  useEffect(() => {
    if (error) ref.current?.focus();
  }, [error]);
  if (!error) return null;
  return (
    <p className="form-error" role="alert" tabIndex={-1} ref={ref}>
      {error}
    </p>
  );
}
