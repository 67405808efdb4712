// "إغلاق اليوم": the cash expected in the drawer since the last close, the
// counted amount that closes today, and the earlier closes.
import { useState } from 'react';
import { Card, EmptyNote, LoadingNote } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';
import { format_number, local_today } from '../../lib/format.js';
import { CloseForm } from './close-form.jsx';
import { CloseSummary } from './close-summary.jsx';
import './close.css';

function status_path(day, override) {
  const base = `/api/close?day=${encodeURIComponent(day)}`;
  return override === '' ? base : `${base}&opening_cash=${override}`;
}

function ClosesList({ closes }) {
  if (!Array.isArray(closes) || closes.length === 0) return <EmptyNote text="لا توجد إغلاقات بعد" />;
  return (
    <div className="table-wrap">
      <table className="list">
        <thead>
          <tr>
            <th>اليوم</th>
            <th>المفروض</th>
            <th>الفعلي</th>
            <th>الفرق</th>
            <th>ملاحظة</th>
            <th>أغلقه</th>
            <th>بصمة السجل</th>
          </tr>
        </thead>
        <tbody>
          {closes.map((c) => (
            <tr key={c.id ?? c.day}>
              <td className="nowrap">
                <bdi dir="ltr">{c.day}</bdi>
              </td>
              <td className="num">{format_number(c.expected)}</td>
              <td className="num">{format_number(c.counted)}</td>
              <td className={Number(c.difference) ? 'num warn' : 'num'}>{format_number(c.difference)}</td>
              <td>{c.note}</td>
              <td>{c.closed_by}</td>
              <td className="mono nowrap" dir="ltr">
                {c.audit_head_short}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function DayCloseScreen() {
  const [day, set_day] = useState(() => local_today());
  const [override, set_override] = useState('');
  const [counted, set_counted] = useState('');
  const [note, set_note] = useState('');
  const [made, set_made] = useState(null);
  const status = use_load(() => api_get(status_path(day, override)), [day, override]);
  const closes = use_load(() => api_get('/api/closes'));
  const action = use_action();

  const show_day = (next) => {
    set_day(next);
    set_override('');
  };

  async function close() {
    const row = await action.run(
      () =>
        api_post('/api/close', {
          day,
          opening_cash: Number(status.data.opening_cash),
          counted,
          note,
        }),
      'تم إغلاق اليوم',
    );
    if (row) set_made(row);
  }

  const s = status.data;
  const fresh = s && s.day === day;
  const closed = made && made.day === day ? made : fresh ? s.closed : null;
  let body;
  if (!fresh || status.error) body = <LoadingNote error={status.error} />;
  else if (closed) {
    body = (
      <Card
        title={
          <>
            اليوم <bdi dir="ltr">{day}</bdi> مُغلق
          </>
        }
      >
        <CloseSummary close={closed} />
      </Card>
    );
  } else if (s.closable) {
    body = (
      <CloseForm
        status={s}
        opening={override === '' ? Number(s.opening_cash) : override}
        onOpening={set_override}
        counted={counted}
        onCounted={set_counted}
        note={note}
        onNote={set_note}
        busy={action.busy}
        error={action.error}
        onClose={close}
      />
    );
  } else {
    body = (
      <Card
        title={
          <>
            اليوم <bdi dir="ltr">{day}</bdi> لم يُغلق
          </>
        }
      >
        <p>يُغلق اليوم الحالي فقط. ما سُجّل في هذا اليوم يدخل في إغلاق اليوم.</p>
        <button type="button" className="primary" onClick={() => show_day(local_today())}>
          إلى إغلاق اليوم
        </button>
      </Card>
    );
  }

  return (
    <PageFrame
      title="إغلاق اليوم"
      actions={
        <input
          type="date"
          aria-label="اليوم"
          value={day}
          onChange={(e) => e.target.value && show_day(e.target.value)}
        />
      }
    >
      {body}
      <Card title="الإغلاقات السابقة">
        <ClosesList closes={closes.data} />
      </Card>
    </PageFrame>
  );
}
