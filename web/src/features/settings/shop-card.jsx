// The shop's name (in the side bar and on every receipt) and phone.
import { useEffect, useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Card, LoadingNote } from '../../components/notes.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_put } from '../../lib/api.js';
import { use_session } from '../../lib/session.js';

export function ShopCard() {
  const { setShopName } = use_session();
  const shop = use_load(() => api_get('/api/shop'));
  const [edit, set_edit] = useState(null);
  // The saved answer stands in for the loaded values until they load again,
  // so the old name never shows again after a save.
  const [saved, set_saved] = useState(null);
  const action = use_action();
  useEffect(() => set_saved(null), [shop.data]);

  if (!shop.data) {
    return (
      <Card title="المحل">
        <LoadingNote error={shop.error} />
      </Card>
    );
  }
  const current = saved ?? shop.data;
  const shown = edit ?? { name: current.name ?? '', phone: current.phone ?? '' };
  const type = (change) => set_edit({ ...shown, ...change });

  async function save(e) {
    e.preventDefault();
    if (!edit || action.busy) return;
    const answer = await action.run(() => api_put('/api/shop', { name: shown.name, phone: shown.phone }), 'تم حفظ اسم المحل');
    if (answer) {
      setShopName(answer.name);
      set_saved(answer);
      set_edit(null);
    }
  }

  return (
    <Card title="المحل">
      <form onSubmit={save}>
        <Field label="اسم المحل" hint="يظهر في القائمة وعلى كل وصل" error={field_error(action.error, 'اسم المحل')}>
          <input name="shop_name" value={shown.name} onChange={(e) => type({ name: e.target.value })} />
        </Field>
        <Field label="هاتف المحل (اختياري، يُطبع على الوصل)">
          <input
            name="shop_phone"
            dir="ltr"
            type="tel"
            inputMode="tel"
            value={shown.phone}
            onChange={(e) => type({ phone: e.target.value })}
          />
        </Field>
        <FormError error={action.error} />
        <button type="submit" className="primary" disabled={!edit || action.busy}>
          حفظ
        </button>
      </form>
    </Card>
  );
}
