// The newest hundred audit entries; a click shows an entry's before and
// after states.
import { useState } from 'react';
import { Modal } from '../../components/modal.jsx';
import { Card, LoadingNote } from '../../components/notes.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { date_time_text } from '../../lib/format.js';
import { audit_json_text, audit_label } from './audit-labels.js';

export function AuditLogCard() {
  const entries = use_load(() => api_get('/api/audit?limit=100'));
  const [open, set_open] = useState(null);
  const list = Array.isArray(entries.data) ? entries.data : null;
  return (
    <Card title="سجل العمليات (آخر 100) — لا يمكن تعديله أو حذفه">
      {!list || entries.error ? (
        <LoadingNote error={entries.error} />
      ) : (
        <div className="table-wrap">
          <table className="list audit-list">
            <thead>
              <tr>
                <th>#</th>
                <th>الوقت</th>
                <th>المستخدم</th>
                <th>الجهاز</th>
                <th>العملية</th>
                <th>الرقم</th>
              </tr>
            </thead>
            <tbody>
              {list.map((e) => (
                <tr
                  key={e.seq}
                  className="clickable"
                  tabIndex={0}
                  onClick={() => set_open(e)}
                  onKeyDown={(k) => {
                    if (k.key === 'Enter' || k.key === ' ') {
                      k.preventDefault();
                      set_open(e);
                    }
                  }}
                >
                  <td className="num">{e.seq}</td>
                  <td className="nowrap">
                    <bdi dir="ltr">{date_time_text(e.at)}</bdi>
                  </td>
                  <td dir="auto">{e.actor}</td>
                  <td dir="auto">{e.device}</td>
                  <td>{audit_label(e.action)}</td>
                  <td className="num">{e.entity_id || ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {open ? (
        <Modal title={`العملية ${open.seq}: ${audit_label(open.action)}`} onClose={() => set_open(null)}>
          <div className="grid-2 audit-states">
            <div>
              <h4>قبل</h4>
              <pre dir="ltr">{audit_json_text(open.before)}</pre>
            </div>
            <div>
              <h4>بعد</h4>
              <pre dir="ltr">{audit_json_text(open.after)}</pre>
            </div>
          </div>
        </Modal>
      ) : null}
    </Card>
  );
}
