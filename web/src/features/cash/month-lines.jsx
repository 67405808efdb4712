// A month's withdrawals or expenses, one line each: when, for whom or what,
// how much, and the note.
import { date_time_text, format_money } from '../../lib/format.js';

export function MonthLines({ rows, what }) {
  return (
    <table className="compact">
      <tbody>
        {rows.map((r) => (
          <tr key={r.id}>
            <td className="nowrap">
              <bdi dir="ltr">{date_time_text(r.created_at)}</bdi>
            </td>
            <td>{what(r)}</td>
            <td className="num">{format_money(r.amount)}</td>
            <td className="muted">{r.note}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
