// A new stock item with the count that is in the shop now.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';
import { item_category_labels, unit_labels } from '../../lib/lists.js';
import { as_amount } from './stock-totals.js';

const kCategories = Object.entries(item_category_labels).map(([value, label]) => ({ value, label }));
const kUnits = Object.entries(unit_labels).map(([value, label]) => ({ value, label }));

export function NewItemForm({ onClose }) {
  const { busy, error, run } = use_action();
  const [category, set_category] = useState('accessory');
  const [unit, set_unit] = useState('piece');
  const [name, set_name] = useState('');
  const [quantity, set_quantity] = useState('');
  const [unit_cost, set_unit_cost] = useState('');
  const [sale_price, set_sale_price] = useState('');

  function choose_category(next) {
    set_category(next);
    set_unit(next === 'perfume' ? 'ml' : 'piece');
  }

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    const body = {
      category,
      name,
      unit,
      quantity: quantity === '' ? null : quantity,
      unit_cost: as_amount(unit_cost),
      sale_price: as_amount(sale_price),
    };
    const made = await run(() => api_post('/api/items', body), 'تمت إضافة الصنف');
    if (made !== undefined) onClose();
  }

  return (
    <Modal title="صنف جديد" onClose={onClose}>
      <form onSubmit={save} noValidate>
        <Field label="النوع" group error={field_error(error, 'اختر القسم')}>
          <ChoiceChips value={category} onChange={choose_category} options={kCategories} />
        </Field>
        <Field label="اسم الصنف" error={field_error(error, 'اسم الصنف')}>
          <input name="name" autoFocus value={name} onChange={(e) => set_name(e.target.value)} />
        </Field>
        <Field label="الوحدة" group error={field_error(error, 'اختر الوحدة')}>
          <ChoiceChips value={unit} onChange={set_unit} options={kUnits} />
        </Field>
        <div className="form-row">
          <Field label="العدد الموجود الآن (مطلوب)" error={field_error(error, 'العدد مطلوب', 'الكمية')}>
            <MoneyInput name="quantity" money={false} value={quantity} onChange={set_quantity} />
          </Field>
          <Field label="كلفة الوحدة">
            <MoneyInput name="unit_cost" value={unit_cost} onChange={set_unit_cost} />
          </Field>
          <Field label="سعر البيع المقترح">
            <MoneyInput name="sale_price" value={sale_price} onChange={set_sale_price} />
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
