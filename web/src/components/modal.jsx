// A modal dialog over the page: focus kept inside, the page behind inert,
// Escape, a click outside or the close button call onClose, and the focus
// goes back to where it was when the dialog closes, or to what `returnFocus`
// names then (a receipt whose opener is gone or disabled by now).
//
// It is a <dialog> over the whole window, and the page behind it goes inert
// once the dialog has been painted. Making a page inert restyles every
// element of it (the browser's own modal dialog does the same), and a receipt
// over a long day's list of sales would wait for that. Until then the dimmed
// page around the box takes every click, and the focus is already inside.
import { X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { after_paint } from '../lib/after-paint.js';

// The dialogs shown now, the last shown on top: Escape closes only the top
// one, and the focus goes back only once no later dialog is left open.
const shown = [];
let shown_count = 0;

// What this file made inert, so that only that is made live again.
const made_inert = new Set();

// Everything on the page but the top dialog is inert while one is shown.
function settle_inert() {
  const top = shown.at(-1)?.host ?? null;
  for (const el of made_inert) {
    if (top !== null && el !== top && el.parentElement === document.body) continue;
    el.inert = false;
    made_inert.delete(el);
  }
  if (top === null) return;
  for (const el of document.body.children) {
    if (el === top || el.inert) continue;
    el.inert = true;
    made_inert.add(el);
  }
}

const kTabbable =
  'input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), ' +
  'button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

function tabbables(root) {
  return [...root.querySelectorAll(kTabbable)].filter((el) => el.getClientRects().length > 0);
}

// Escape closes the top dialog; Tab past its last field comes back to its
// first (the browser alone would move on to its own window frame).
function on_key(e) {
  const top = shown.at(-1);
  if (!top || e.defaultPrevented) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    top.close();
    return;
  }
  if (e.key !== 'Tab') return;
  const all = tabbables(top.host);
  if (all.length === 0) return;
  const at = all.indexOf(document.activeElement);
  if (e.shiftKey ? at <= 0 : at === -1 || at === all.length - 1) {
    e.preventDefault();
    (e.shiftKey ? all.at(-1) : all[0]).focus();
  }
}

export function Modal({ title, onClose, children, returnFocus }) {
  const title_id = useId();
  const close = useRef(onClose);
  close.current = onClose;
  const focus_to = useRef(returnFocus);
  focus_to.current = returnFocus;
  // The children are drawn once the dialog is open, so a field that asks for
  // the focus when it appears gets it.
  const [open, set_open] = useState(false);
  const [host] = useState(() => {
    const dialog = document.createElement('dialog');
    dialog.className = 'modal-back';
    // Named for what it is, as the tests and print rules find it.
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', title_id);
    return dialog;
  });

  useLayoutEffect(() => {
    const before = document.activeElement;
    const entry = { seq: ++shown_count, host, close: () => close.current?.() };
    document.body.append(host);
    host.show();
    shown.push(entry);
    after_paint(settle_inert);
    if (shown.length === 1) document.addEventListener('keydown', on_key);
    // A click on the dimmed page around the dialog; a drag that starts in
    // the dialog and ends outside it is not one.
    let pressed_outside = false;
    const press = (e) => {
      pressed_outside = e.target === host;
    };
    const click = (e) => {
      if (pressed_outside && e.target === host) entry.close();
      pressed_outside = false;
    };
    host.addEventListener('pointerdown', press);
    host.addEventListener('click', click);
    set_open(true);
    return () => {
      host.removeEventListener('pointerdown', press);
      host.removeEventListener('click', click);
      shown.splice(shown.indexOf(entry), 1);
      if (shown.length === 0) document.removeEventListener('keydown', on_key);
      // Taken out before it is closed: closing a shown dialog hands the focus
      // back by itself, and a text field given it that way takes no typing
      // (Chromium). The focus goes back below, on the next tick.
      host.remove();
      if (host.open) host.close();
      settle_inert();
      setTimeout(() => {
        // A dialog shown after this one and still open keeps its own focus.
        if (shown.some((other) => other.seq > entry.seq)) return;
        const back = focus_to.current ? focus_to.current() : before;
        if (back instanceof HTMLElement && back.isConnected) back.focus();
      }, 0);
    };
  }, [host]);

  useEffect(() => {
    if (!open || host.contains(document.activeElement)) return;
    tabbables(host)[0]?.focus();
  }, [open, host]);

  return createPortal(
    <div className="modal">
      <div className="modal-head">
        <h3 id={title_id}>{title}</h3>
        <button type="button" className="icon ghost" aria-label="إغلاق" onClick={() => close.current?.()}>
          <X size={20} aria-hidden="true" />
        </button>
      </div>
      {open ? children : null}
    </div>,
    host,
  );
}
