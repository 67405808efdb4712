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

// The toasts sit in a layer of their own above the page and every dialog
// (the browser's top layer), so the toast of a save is seen beside its
// receipt, not dimmed behind it.
export function ToastHost({ children }) {
  const layer = useRef(null);
  useLayoutEffect(() => {
    const el = layer.current;
    if (typeof el.showPopover === 'function') el.showPopover();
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
