import { useEffect, useState } from 'react';

// The value as it was when it last stayed unchanged for `delay` ms.
export function use_debounced(value, delay = 250) {
  const [settled, set_settled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => set_settled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}
