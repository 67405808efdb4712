// A new customer, or the edit of one (sent with the version it was loaded at).
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post, api_put } from '../../lib/api.js';

export function CustomerForm({ customer, onClose }) {
  const [name, set_name] = useState(customer?.name ?? '');
  const [phone, set_phone] = useState(customer?.phone ?? '');
  const [notes, set_notes] = useState(customer?.notes ?? '');
  const { busy, error, run } = use_action();

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    const saved = await run(
      () =>
        customer
          ? api_put(`/api/customers/${customer.id}`, { name, phone, notes, version: customer.version })
          : api_post('/api/customers', { name, phone, notes }),
      'تم حفظ العميل',
    );
    if (saved !== undefined) onClose(saved);
  }

  return (
    <Modal title={customer ? 'تعديل العميل' : 'عميل جديد'} onClose={() => onClose(null)}>
      <form onSubmit={save}>
        <Field label="الاسم" error={field_error(error, 'اسم العميل', 'الاسم')}>
          <input name="name" autoFocus value={name} onChange={(e) => set_name(e.target.value)} />
        </Field>
        <Field label="الهاتف">
          <input name="phone" dir="ltr" type="tel" inputMode="tel" value={phone} onChange={(e) => set_phone(e.target.value)} />
        </Field>
        <Field label="ملاحظات">
          <input name="notes" value={notes} onChange={(e) => set_notes(e.target.value)} />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
