// A phone's specifications and allowed price range.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_put } from '../../lib/api.js';
import { use_session } from '../../lib/session.js';
import { as_amount, reload_when_overtaken } from './stock-totals.js';

export function EditPhoneForm({ phone, onClose }) {
  const { busy, error, run } = use_action();
  const { bump } = use_session();
  const [specs, set_specs] = useState(phone.specs ?? '');
  const [price_min, set_price_min] = useState(Number(phone.price_min));
  const [price_max, set_price_max] = useState(Number(phone.price_max));

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    const body = { specs, price_min: as_amount(price_min), price_max: as_amount(price_max), version: phone.version };
    const done = await run(() => api_put(`/api/phones/${phone.id}`, body).catch(reload_when_overtaken(bump)), 'تم الحفظ');
    if (done !== undefined) onClose();
  }

  return (
    <Modal title={`${phone.brand} ${phone.model}`} onClose={onClose}>
      <form onSubmit={save} noValidate>
        <Field label="المواصفات">
          <input name="specs" autoFocus value={specs} onChange={(e) => set_specs(e.target.value)} />
        </Field>
        <div className="form-row">
          <Field label="أقل سعر" error={field_error(error, 'تحقق من الأسعار')}>
            <MoneyInput name="price_min" value={price_min} onChange={set_price_min} />
          </Field>
          <Field label="أعلى سعر">
            <MoneyInput name="price_max" value={price_max} onChange={set_price_max} />
          </Field>
        </div>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
