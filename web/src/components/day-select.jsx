// A day of the month, 1 to 31, chosen from a list.
import { use_field } from './field.jsx';

const kDays = Array.from({ length: 31 }, (_, i) => i + 1);

export function DaySelect({ name, value, onChange }) {
  const { invalid, errorId } = use_field();
  return (
    <select
      name={name}
      value={String(value)}
      aria-invalid={invalid || undefined}
      aria-describedby={errorId}
      onChange={(e) => onChange(Number(e.target.value))}
    >
      {kDays.map((d) => (
        <option key={d} value={d}>
          {d}
        </option>
      ))}
    </select>
  );
}
