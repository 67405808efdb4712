// A modal dialog over the page: focus kept inside, the page behind inert,
// Escape, a click outside or the close button call onClose, and the focus
// goes back to where it was when the dialog closes.
import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useEffect } from 'react';

let shown_count = 0;
const open_now = new Set();

function use_focus_return() {
  useEffect(() => {
    const before = document.activeElement;
    const mine = ++shown_count;
    open_now.add(mine);
    return () => {
      open_now.delete(mine);
      setTimeout(() => {
        // A dialog shown after this one and still open keeps its own focus.
        for (const other of open_now) if (other > mine) return;
        if (before instanceof HTMLElement && before.isConnected) before.focus();
      }, 0);
    };
  }, []);
}

export function Modal({ title, onClose, children }) {
  use_focus_return();
  return (
    <Dialog.Root
      open
      onOpenChange={(open) => {
        if (!open) onClose?.();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="modal-back">
          <Dialog.Content
            className="modal"
            aria-describedby={undefined}
            onCloseAutoFocus={(e) => e.preventDefault()}
          >
            <div className="modal-head">
              <Dialog.Title asChild>
                <h3>{title}</h3>
              </Dialog.Title>
              <Dialog.Close asChild>
                <button type="button" className="icon ghost" aria-label="إغلاق">
                  <X size={20} aria-hidden="true" />
                </button>
              </Dialog.Close>
            </div>
            {children}
          </Dialog.Content>
        </Dialog.Overlay>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
