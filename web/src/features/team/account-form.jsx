// One sign-in account, new or edited: user name, shown name, role, a
// temporary password and, for an existing account, whether it is active.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post, api_put } from '../../lib/api.js';
import { role_options } from '../../lib/lists.js';
import { use_session } from '../../lib/session.js';

export function AccountForm({ account, prefill, onClose }) {
  const { user } = use_session();
  const existing = Boolean(account);
  const start = account ?? prefill ?? {};
  const [form, set_form] = useState({
    username: start.username ?? '',
    display_name: start.display_name ?? '',
    role: start.role ?? 'employee',
    password: '',
    active: existing ? account.active === true || account.active === 1 : true,
  });
  const action = use_action();
  const edit = (change) => set_form((f) => ({ ...f, ...change }));
  const roles = role_options.filter((r) => r.value !== 'admin' || user.role === 'admin');

  async function save(e) {
    e.preventDefault();
    if (action.busy) return;
    const body = { ...form, password: form.password === '' ? null : form.password };
    const saved = await action.run(
      () => (existing ? api_put(`/api/users/${account.id}`, { ...body, version: account.version }) : api_post('/api/users', body)),
      'تم حفظ الحساب',
    );
    if (saved) onClose();
  }

  const error = action.error;
  return (
    <Modal title={existing ? 'تعديل الحساب' : 'حساب جديد'} onClose={onClose}>
      <form onSubmit={save}>
        {existing ? null : (
          <Field label="اسم المستخدم (بالإنجليزية)" error={field_error(error, 'اسم المستخدم')}>
            <input
              name="username"
              dir="ltr"
              autoComplete="off"
              autoFocus
              value={form.username}
              onChange={(e) => edit({ username: e.target.value })}
            />
          </Field>
        )}
        <Field label="الاسم الظاهر" error={field_error(error, 'الاسم مطلوب')}>
          <input name="display_name" value={form.display_name} onChange={(e) => edit({ display_name: e.target.value })} />
        </Field>
        <Field label="الصلاحية" group error={field_error(error, 'الدور')}>
          <ChoiceChips value={form.role} onChange={(role) => edit({ role })} options={roles} />
        </Field>
        <Field
          label={existing ? 'كلمة مرور مؤقتة جديدة (اتركها فارغة لعدم التغيير)' : 'كلمة مرور مؤقتة (8 على الأقل)'}
          hint="يختار صاحب الحساب كلمة مرور خاصة به عند أول دخول. الحفظ يفتح الحساب إن كان مقفلًا."
          error={field_error(error, 'كلمة المرور')}
        >
          <PasswordInput
            name="password"
            autoComplete="new-password"
            value={form.password}
            onChange={(password) => edit({ password })}
          />
        </Field>
        {existing ? (
          <label className="check">
            <input type="checkbox" checked={form.active} onChange={(e) => edit({ active: e.target.checked })} /> الحساب فعّال
          </label>
        ) : null}
        <FormError error={error} />
        <button type="submit" className="primary" disabled={action.busy}>
          حفظ
        </button>
      </form>
    </Modal>
  );
}
