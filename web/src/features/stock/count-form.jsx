// A count of an item: the difference to the recorded quantity is sent as an
// adjustment with its reason.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { format_number } from '../../lib/format.js';
import { unit_labels } from '../../lib/lists.js';

export function count_difference(counted, recorded) {
  return counted === '' || counted === null ? 0 : Number(counted) - Number(recorded);
}

export function CountForm({ item, onClose }) {
  const { busy, error, run } = use_action();
  const [counted, set_counted] = useState(Number(item.quantity));
  const [reason, set_reason] = useState('');
  const unit = unit_labels[item.unit] ?? '';
  const delta = count_difference(counted, item.quantity);
  const ready = delta !== 0 && reason.trim() !== '';

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const done = await run(() => api_post(`/api/items/${item.id}/adjust`, { delta, reason }), 'تم تعديل الكمية');
    if (done !== undefined) onClose();
  }

  return (
    <Modal title={`جرد — ${item.name}`} onClose={onClose}>
      <form onSubmit={save} noValidate>
        <p className="muted">{`المسجّل: ${format_number(item.quantity)} ${unit}`}</p>
        <Field label="العدد الفعلي بعد الجرد" error={field_error(error, 'الكمية لا يمكن', 'التعديل')}>
          <MoneyInput name="counted" money={false} autoFocus value={counted} onChange={set_counted} />
        </Field>
        <p className="count-difference">
          الفرق: <span className="num">{`${delta > 0 ? '+' : ''}${format_number(delta)}`}</span>
        </p>
        <Field label="السبب (تالف، مفقود، خطأ عدّ…)" error={field_error(error, 'السبب')}>
          <input name="reason" value={reason} onChange={(e) => set_reason(e.target.value)} />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy || !ready}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
