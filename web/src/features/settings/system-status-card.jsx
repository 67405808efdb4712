// The installation at a glance: version, schema, database file, the audit
// chain, the newest backup's age and the devices seen lately.
import { Card, LoadingNote } from '../../components/notes.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { date_time_text } from '../../lib/format.js';

export function SystemStatusCard() {
  const status = use_load(() => api_get('/api/admin/status'));
  const s = status.data;
  if (!s || status.error) return <LoadingNote error={status.error} />;
  const age = s.backup_age_hours;
  const stale = age === null || age === undefined || Number(age) > 24;
  const sessions = Array.isArray(s.sessions) ? s.sessions : [];
  return (
    <Card title="حالة النظام">
      <p>{`الإصدار ${s.version} · مخطط قاعدة البيانات ${s.schema}`}</p>
      <p className="small path" dir="ltr">
        {s.database}
      </p>
      {s.audit?.ok ? (
        <p className="good">
          سجل التدقيق سليم — البصمة <bdi dir="ltr" className="mono">{s.audit.head_short}</bdi>
        </p>
      ) : (
        <p className="warn">{`خطأ في سجل التدقيق: ${s.audit?.error ?? ''}`}</p>
      )}
      <p className={stale ? 'warn' : 'good'}>
        {age === null || age === undefined ? 'لا توجد نسخة احتياطية بعد' : `آخر نسخة احتياطية قبل ${age} ساعة`}
      </p>
      <h4 className="list-head">الأجهزة المتصلة مؤخرًا</h4>
      <table className="compact">
        <tbody>
          {sessions.map((x) => (
            <tr key={x.id}>
              <td>{x.display_name}</td>
              <td dir="auto">{x.device}</td>
              <td className="nowrap">
                <bdi dir="ltr">{date_time_text(x.last_seen)}</bdi>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="ghost" onClick={status.reload}>
        تحديث
      </button>
    </Card>
  );
}
