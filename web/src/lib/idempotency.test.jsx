import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { new_idempotency_key, use_idempotency_key } from './idempotency.js';
import { use_debounced } from './use-debounced.js';
import { vi } from 'vitest';

describe('Idempotency.keys', () => {
  it('draws 32 lower-case hex characters, different each time', () => {
    const keys = new Set(Array.from({ length: 50 }, new_idempotency_key));
    expect(keys.size).toBe(50);
    for (const k of keys) expect(k).toMatch(/^[0-9a-f]{32}$/);
  });

  it('keeps one key through re-renders and draws a new one on renew', () => {
    const { result, rerender } = renderHook(() => use_idempotency_key());
    const first = result.current[0];
    rerender();
    expect(result.current[0]).toBe(first);
    act(() => result.current[1]());
    expect(result.current[0]).not.toBe(first);
    expect(result.current[0]).toMatch(/^[0-9a-f]{32}$/);
  });
});

describe('Debounce.use_debounced', () => {
  it('gives the value only after it stayed unchanged for the delay', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ v }) => use_debounced(v), { initialProps: { v: 'a' } });
    rerender({ v: 'ab' });
    act(() => vi.advanceTimersByTime(200));
    rerender({ v: 'abc' });
    act(() => vi.advanceTimersByTime(200));
    expect(result.current).toBe('a');
    act(() => vi.advanceTimersByTime(60));
    expect(result.current).toBe('abc');
    vi.useRealTimers();
  });
});
