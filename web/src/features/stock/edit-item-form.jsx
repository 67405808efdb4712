// An item's name, suggested price and whether it is still sold.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_put } from '../../lib/api.js';
import { use_session } from '../../lib/session.js';
import { as_amount, reload_when_overtaken } from './stock-totals.js';

export function EditItemForm({ item, onClose }) {
  const { busy, error, run } = use_action();
  const { bump } = use_session();
  const [name, set_name] = useState(item.name);
  const [sale_price, set_sale_price] = useState(Number(item.sale_price));
  const [active, set_active] = useState(item.active === 1 || item.active === true);

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    const body = { name, sale_price: as_amount(sale_price), active, version: item.version };
    const done = await run(() => api_put(`/api/items/${item.id}`, body).catch(reload_when_overtaken(bump)), 'تم الحفظ');
    if (done !== undefined) onClose();
  }

  return (
    <Modal title="تعديل الصنف" onClose={onClose}>
      <form onSubmit={save} noValidate>
        <Field label="الاسم" error={field_error(error, 'اسم الصنف')}>
          <input name="name" autoFocus value={name} onChange={(e) => set_name(e.target.value)} />
        </Field>
        <Field label="سعر البيع المقترح">
          <MoneyInput name="sale_price" value={sale_price} onChange={set_sale_price} />
        </Field>
        <label className="check">
          <input type="checkbox" checked={active} onChange={(e) => set_active(e.target.checked)} />
          {' فعّال (يظهر في البيع)'}
        </label>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
