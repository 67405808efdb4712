// Goods received for an item; the server averages the unit cost.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { format_money, format_number } from '../../lib/format.js';
import { unit_labels } from '../../lib/lists.js';
import { as_amount } from './stock-totals.js';

export function ReceiveForm({ item, onClose }) {
  const { busy, error, run } = use_action();
  const [quantity, set_quantity] = useState('');
  const [unit_cost, set_unit_cost] = useState(Number(item.unit_cost) ? Number(item.unit_cost) : '');
  const [note, set_note] = useState('');
  const unit = unit_labels[item.unit] ?? '';

  async function save(e) {
    e.preventDefault();
    if (busy || !as_amount(quantity)) return;
    const body = { quantity: as_amount(quantity), unit_cost: as_amount(unit_cost), note };
    const done = await run(() => api_post(`/api/items/${item.id}/receive`, body), 'تم استلام البضاعة');
    if (done !== undefined) onClose();
  }

  return (
    <Modal title={`استلام بضاعة — ${item.name}`} onClose={onClose}>
      <form onSubmit={save} noValidate>
        <p className="muted">
          {`الموجود: ${format_number(item.quantity)} ${unit} بكلفة ${format_money(item.unit_cost)} — تُحسب الكلفة الجديدة بالمتوسط`}
        </p>
        <div className="form-row">
          <Field label="الكمية المستلمة" error={field_error(error, 'الكمية')}>
            <MoneyInput name="quantity" money={false} autoFocus value={quantity} onChange={set_quantity} />
          </Field>
          <Field label="كلفة الوحدة">
            <MoneyInput name="unit_cost" value={unit_cost} onChange={set_unit_cost} />
          </Field>
        </div>
        <Field label="ملاحظة (المورد مثلًا)">
          <input name="note" value={note} onChange={(e) => set_note(e.target.value)} />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy || !as_amount(quantity)}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
