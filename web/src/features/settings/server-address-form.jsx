// The server address of this computer (desktop program only).
import { useEffect, useState } from 'react';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { cmd_get_settings, cmd_save_settings } from '../../lib/commands.js';
import { error_text } from '../../lib/request-error.js';

export function ServerAddressForm() {
  const [settings, set_settings] = useState(null);
  const [load_error, set_load_error] = useState(null);
  const [error, set_error] = useState(null);
  const [saved, set_saved] = useState(false);

  useEffect(() => {
    cmd_get_settings().then(
      (s) => set_settings({ server_url: s?.server_url ?? '', allow_lan: Boolean(s?.allow_lan) }),
      (e) => set_load_error(error_text(e)),
    );
  }, []);

  if (load_error) return <p className="form-error">{load_error}</p>;
  if (!settings) return null;

  const edit = (change) => {
    set_saved(false);
    set_settings((s) => ({ ...s, ...change }));
  };

  async function save(e) {
    e.preventDefault();
    set_error(null);
    try {
      await cmd_save_settings(settings);
      set_saved(true);
    } catch (err) {
      set_error(error_text(err));
    }
  }

  return (
    <form className="server-address" onSubmit={save}>
      <Field
        label="عنوان الخادم"
        hint="على الحاسبة الرئيسية: http://127.0.0.1:8787 — على الأجهزة الأخرى: عنوان الحاسبة الرئيسية مثل http://192.168.1.10:8787"
      >
        <input
          name="server_url"
          dir="ltr"
          value={settings.server_url}
          onChange={(e) => edit({ server_url: e.target.value })}
        />
      </Field>
      <label className="check">
        <input
          type="checkbox"
          checked={settings.allow_lan}
          onChange={(e) => edit({ allow_lan: e.target.checked })}
        />{' '}
        هذه الحاسبة الرئيسية: اسمح للأجهزة الأخرى في شبكة المحل بالاتصال (يتطلب إعادة تشغيل البرنامج)
      </label>
      <FormError error={error} />
      <button type="submit" className="primary">
        حفظ
      </button>
      {saved ? <p className="good">حُفظ. أعد تشغيل البرنامج إذا غيّرت خيار الشبكة.</p> : null}
    </form>
  );
}
