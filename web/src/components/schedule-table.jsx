// The instalment table of a debt or of a plan preview: paid lines green with
// a check, lines past their due day and not paid in full red.
import { Check } from 'lucide-react';
import { format_number, local_today } from '../lib/format.js';
import { month_text } from '../lib/plan.js';

export function schedule_row_class(line, today) {
  if (Number(line.paid) >= Number(line.amount)) return 'done';
  if (line.due_date && String(line.due_date) < today) return 'late';
  return undefined;
}

export function ScheduleTable({ schedule, today = local_today() }) {
  return (
    <div className="table-wrap">
      <table className="schedule">
        <thead>
          <tr>
            <th>#</th>
            <th>الشهر</th>
            <th>القسط</th>
            <th>المدفوع</th>
            <th>الاستحقاق</th>
          </tr>
        </thead>
        <tbody>
          {(schedule ?? []).map((line) => {
            const cls = schedule_row_class(line, today);
            return (
              <tr key={line.seq} className={cls}>
                <td className="num">{line.seq}</td>
                <td className="num" dir="ltr">
                  {month_text(line.year, line.month)}
                </td>
                <td className="num">{format_number(line.amount)}</td>
                <td className="num">
                  {cls === 'done' ? (
                    <span role="img" aria-label="مدفوع" className="paid-check">
                      <Check size={18} aria-hidden="true" />
                    </span>
                  ) : (
                    format_number(line.paid)
                  )}
                </td>
                <td className="num" dir="ltr">
                  {line.due_date}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
