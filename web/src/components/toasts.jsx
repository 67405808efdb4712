// Toasts: success for 3 s, errors for 6 s, at most three at once, above any
// dialog.
import { useCallback, useLayoutEffect, useRef } from 'react';
import { Toaster, toast } from 'sonner';

export function use_notify() {
  return useCallback((text, tone = 'ok') => {
    if (tone === 'err') toast.error(text, { duration: 6000 });
    else toast.success(text, { duration: 3000 });
  }, []);
}

// A dialog is drawn above the whole page; the toasts sit in a layer of
// their own that is put back on top each time a dialog opens, so the toast
// of a save is seen beside its receipt, not dimmed behind it.
const layers = new Set();

export function raise_toasts() {
  for (const layer of layers) {
    if (typeof layer.showPopover !== 'function') continue;
    if (layer.matches(':popover-open')) layer.hidePopover();
    layer.showPopover();
  }
}

export function ToastHost({ children }) {
  const layer = useRef(null);
  useLayoutEffect(() => {
    const el = layer.current;
    layers.add(el);
    if (typeof el.showPopover === 'function') el.showPopover();
    return () => {
      layers.delete(el);
    };
  }, []);
  return (
    <>
      {children}
      <div className="toast-layer" popover="manual" ref={layer}>
        <Toaster
          dir="rtl"
          position="bottom-left"
          visibleToasts={3}
          richColors
          toastOptions={{ className: 'toast' }}
        />
      </div>
    </>
  );
}
