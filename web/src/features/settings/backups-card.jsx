// Backup copies: a copy to a flash drive, a copy taken now on this computer,
// and the ten newest copies in the backups folder.
import { FormError } from '../../components/form-error.jsx';
import { Card, EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { use_notify } from '../../components/toasts.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';
import { save_backup_copy } from '../../lib/commands.js';
import { date_time_text, format_number } from '../../lib/format.js';

const kShown = 10;

export function size_kb(bytes) {
  return `${format_number(Math.round((Number(bytes) || 0) / 1024))} KB`;
}

export function BackupsCard() {
  const backups = use_load(() => api_get('/api/admin/backups'));
  const action = use_action();
  const notify = use_notify();

  async function copy_out() {
    const saved = await action.run(() => save_backup_copy());
    if (saved) notify(`تم حفظ النسخة: ${saved}`);
  }

  async function take_now() {
    const made = await action.run(() => api_post('/api/admin/backups', {}));
    if (made) notify(`تم أخذ نسخة: ${made.file}`);
  }

  const list = Array.isArray(backups.data) ? backups.data.slice(0, kShown) : null;
  return (
    <Card title="النسخ الاحتياطي">
      <p className="muted small">
        تؤخذ نسخة تلقائيًا كل يوم عند التشغيل على نفس الحاسبة. احفظ نسخة على فلاشة أو قرص آخر مرة في الأسبوع على الأقل،
        والبرنامج يذكّرك بذلك.
      </p>
      <div className="actions">
        <button type="button" className="primary" disabled={action.busy} onClick={copy_out}>
          حفظ نسخة على فلاشة…
        </button>
        <button type="button" className="ghost" disabled={action.busy} onClick={take_now}>
          خذ نسخة الآن
        </button>
      </div>
      <FormError error={action.error} />
      {!list || backups.error ? (
        <LoadingNote error={backups.error} />
      ) : list.length === 0 ? (
        <EmptyNote text="لا توجد نسخ بعد" />
      ) : (
        <table className="compact backups-list">
          <tbody>
            {list.map((b) => (
              <tr key={b.file}>
                <td className="mono small" dir="ltr">
                  {b.file}
                </td>
                <td className="num">{size_kb(b.bytes)}</td>
                <td className="nowrap">
                  <bdi dir="ltr">{date_time_text(b.modified)}</bdi>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
