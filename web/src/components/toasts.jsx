// Toasts: success for 3 s, errors for 6 s, at most three at once.
import { useCallback } from 'react';
import { Toaster, toast } from 'sonner';

export function use_notify() {
  return useCallback((text, tone = 'ok') => {
    if (tone === 'err') toast.error(text, { duration: 6000 });
    else toast.success(text, { duration: 3000 });
  }, []);
}

export function ToastHost({ children }) {
  return (
    <>
      {children}
      <Toaster
        dir="rtl"
        position="bottom-left"
        visibleToasts={3}
        richColors
        toastOptions={{ className: 'toast' }}
      />
    </>
  );
}
