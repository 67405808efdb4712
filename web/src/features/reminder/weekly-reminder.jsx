// The weekly banner: save the full report as a PDF and a backup copy away
// from this computer. "لاحقًا" hides it for the rest of the day.
import { CalendarClock } from 'lucide-react';
import { useState } from 'react';
import { use_notify } from '../../components/toasts.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { save_backup_copy } from '../../lib/commands.js';
import { local_today } from '../../lib/format.js';
import { user_can } from '../../lib/perms.js';
import { error_text } from '../../lib/request-error.js';
import { use_session } from '../../lib/session.js';

const kSnoozeKey = 'dremo_reminder_snoozed';

function age_text(reminder) {
  return reminder.last ? `مرّ ${reminder.days} يوم على آخر مرة` : 'لم يُعمل بعد';
}

export function WeeklyReminder() {
  const { user, bump } = use_session();
  const notify = use_notify();
  const reminders = use_load(() => api_get('/api/reminders'));
  const [snoozed, set_snoozed] = useState(() => localStorage.getItem(kSnoozeKey) === local_today());
  const [saving, set_saving] = useState(false);

  const r = reminders.data;
  if (!r || reminders.error || snoozed) return null;
  const export_due = r.export?.due === true;
  const backup_due = user_can(user, 'backups') && r.backup?.due === true;
  if (!export_due && !backup_due) return null;

  async function save_backup() {
    set_saving(true);
    try {
      const saved = await save_backup_copy();
      if (saved) notify(`تم حفظ النسخة: ${saved}`);
      bump();
    } catch (err) {
      notify(error_text(err), 'err');
    } finally {
      set_saving(false);
    }
  }

  return (
    <section className="alert alert-info reminder" aria-label="تذكير أسبوعي">
      <CalendarClock size={22} aria-hidden="true" />
      <div className="reminder-body">
        <strong>تذكير أسبوعي</strong>
        <ul>
          {export_due ? <li>{`احفظ التقرير الشامل كملف PDF (${age_text(r.export)}).`}</li> : null}
          {backup_due ? <li>{`احفظ نسخة احتياطية على فلاشة أو قرص آخر (${age_text(r.backup)}).`}</li> : null}
        </ul>
        <div className="actions">
          {export_due ? (
            <a className="button primary" href="#/report/save">
              حفظ التقرير PDF
            </a>
          ) : null}
          {backup_due ? (
            <button type="button" className="primary" disabled={saving} onClick={save_backup}>
              {saving ? 'جارِ الحفظ…' : 'حفظ نسخة احتياطية'}
            </button>
          ) : null}
          <button
            type="button"
            onClick={() => {
              localStorage.setItem(kSnoozeKey, local_today());
              set_snoozed(true);
            }}
          >
            لاحقًا
          </button>
        </div>
      </div>
    </section>
  );
}
