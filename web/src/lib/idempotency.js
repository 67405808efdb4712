// Per-form idempotency keys: the same key on every retry of one entry, a new
// one after a save succeeded.
import { useCallback, useState } from 'react';

export function new_idempotency_key() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function use_idempotency_key() {
  const [key, set_key] = useState(new_idempotency_key);
  const renew = useCallback(() => set_key(new_idempotency_key()), []);
  return [key, renew];
}
