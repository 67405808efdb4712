// The paper shown after money on a debt changes: a dialog holding the
// printable block (the shop's name, the lines, a thank-you), with print and
// close buttons under it.
import { use_session } from '../lib/session.js';
import { Modal } from './modal.jsx';

export function SlipFrame({ title, onClose, children, shopName, returnFocus }) {
  const session = use_session();
  return (
    <Modal title={title} onClose={onClose} returnFocus={returnFocus}>
      <div className="receipt slip">
        <h4 className="slip-shop">{shopName ?? session.shopName}</h4>
        {children}
        <p className="small slip-thanks">شكرًا لتعاملكم معنا</p>
      </div>
      <div className="actions no-print">
        <button type="button" className="primary" onClick={() => window.print()}>
          طباعة
        </button>
        <button type="button" className="ghost" onClick={onClose}>
          إغلاق
        </button>
      </div>
    </Modal>
  );
}
