// A phone registered by its IMEI, new or bought used from someone.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { as_amount } from './stock-totals.js';

const kConditions = [
  { value: 'new', label: 'جديد' },
  { value: 'used', label: 'مستعمل' },
];

export function new_phone_body(form) {
  const price_min = as_amount(form.price_min);
  return {
    imei: form.imei,
    brand: form.brand,
    model: form.model,
    specs: form.specs,
    condition: form.condition,
    seller_name: form.seller_name,
    seller_phone: form.seller_phone,
    cost: as_amount(form.cost),
    price_min,
    price_max: form.price_max === '' ? price_min : Number(form.price_max),
    opening: form.opening,
  };
}

const kEmpty = {
  condition: 'new', imei: '', brand: '', model: '', specs: '', cost: '', price_min: '', price_max: '',
  seller_name: '', seller_phone: '', opening: false,
};

export function NewPhoneForm({ onClose }) {
  const { busy, error, run } = use_action();
  const [form, set_form] = useState(kEmpty);
  const set = (field) => (value) => set_form((f) => ({ ...f, [field]: value }));
  const text = (field) => (e) => set(field)(e.target.value);

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    const made = await run(() => api_post('/api/phones', new_phone_body(form)), 'تمت إضافة الموبايل');
    if (made !== undefined) onClose();
  }

  return (
    <Modal title="إضافة موبايل" onClose={onClose}>
      <form onSubmit={save} noValidate>
        <ChoiceChips value={form.condition} onChange={set('condition')} options={kConditions} />
        <Field label="IMEI (15 رقمًا — من *#06#)" error={field_error(error, 'IMEI')}>
          <input name="imei" dir="ltr" inputMode="numeric" autoComplete="off" autoFocus value={form.imei} onChange={text('imei')} />
        </Field>
        <div className="form-row">
          <Field label="الماركة" error={field_error(error, 'الشركة')}>
            <input name="brand" placeholder="Samsung" value={form.brand} onChange={text('brand')} />
          </Field>
          <Field label="الموديل" error={field_error(error, 'الموديل')}>
            <input name="model" placeholder="A15" value={form.model} onChange={text('model')} />
          </Field>
        </div>
        <Field label="المواصفات (الذاكرة، اللون…)">
          <input name="specs" value={form.specs} onChange={text('specs')} />
        </Field>
        <div className="form-row">
          <Field label="الكلفة">
            <MoneyInput name="cost" value={form.cost} onChange={set('cost')} />
          </Field>
          <Field label="أقل سعر بيع" error={field_error(error, 'تحقق من الأسعار')}>
            <MoneyInput name="price_min" value={form.price_min} onChange={set('price_min')} />
          </Field>
          <Field label="أعلى سعر بيع">
            <MoneyInput name="price_max" value={form.price_max} onChange={set('price_max')} />
          </Field>
        </div>
        {form.condition === 'used' ? (
          <div className="form-row">
            <Field label="اسم من باعه للمحل" error={field_error(error, 'اسم البائع')}>
              <input name="seller_name" value={form.seller_name} onChange={text('seller_name')} />
            </Field>
            <Field label="هاتفه">
              <input name="seller_phone" dir="ltr" type="tel" value={form.seller_phone} onChange={text('seller_phone')} />
            </Field>
          </div>
        ) : null}
        <label className="check">
          <input type="checkbox" checked={form.opening} onChange={(e) => set('opening')(e.target.checked)} />
          {' موجود سابقًا في المحل (رصيد افتتاحي)'}
        </label>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
