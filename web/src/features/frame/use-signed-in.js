// What runs while a user is signed in: the idle sign-out, the function keys
// and the late-debts count.
import { useEffect, useState } from 'react';
import { api_get } from '../../lib/api.js';
import { go_to } from './route.js';

const kIdle = 10 * 60 * 1000;
const kLateEvery = 60 * 1000;
const kKeys = { F1: 'sales', F2: 'debts', F3: 'debts/new', F4: 'customers' };

export function use_idle_sign_out(active, sign_out) {
  useEffect(() => {
    if (!active) return undefined;
    let timer = setTimeout(sign_out, kIdle);
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(sign_out, kIdle);
    };
    const events = ['mousedown', 'keydown', 'wheel', 'touchstart'];
    for (const e of events) window.addEventListener(e, restart, { passive: true, capture: true });
    return () => {
      clearTimeout(timer);
      for (const e of events) window.removeEventListener(e, restart, { capture: true });
    };
  }, [active, sign_out]);
}

export function use_function_keys(active) {
  useEffect(() => {
    if (!active) return undefined;
    const on_key = (e) => {
      const path = kKeys[e.key];
      if (!path) return;
      e.preventDefault();
      go_to(path);
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [active]);
}

export function use_late_debts(active, refresh_key) {
  const [count, set_count] = useState(0);
  useEffect(() => {
    if (!active) return undefined;
    let alive = true;
    const ask = () =>
      api_get('/api/debts?status=red').then(
        (rows) => alive && Array.isArray(rows) && set_count(rows.length),
        () => {},
      );
    ask();
    const timer = setInterval(ask, kLateEvery);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [active, refresh_key]);
  useEffect(() => {
    if (!active) set_count(0);
  }, [active]);
  return count;
}
