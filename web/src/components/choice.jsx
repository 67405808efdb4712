// Choosing from short lists by touch: chips, a plain drop-down, and the
// picker of the shop's active people.
import { useEffect, useRef } from 'react';
import { use_session } from '../lib/session.js';
import { use_field } from './field.jsx';

function as_option(option) {
  return typeof option === 'object' && option !== null ? option : { value: option, label: option };
}

export function Select({ value, onChange, options, placeholder, name }) {
  const { invalid, errorId } = use_field();
  return (
    <select
      name={name}
      value={value}
      aria-invalid={invalid || undefined}
      aria-describedby={errorId}
      onChange={(e) => onChange(e.target.value)}
    >
      {placeholder !== undefined ? <option value="">{placeholder}</option> : null}
      {options.map(as_option).map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

// The chip whose value is strictly equal to `value` is chosen.
export function ChoiceChips({ value, onChange, options, clearable }) {
  const { invalid } = use_field();
  return (
    <div className={invalid ? 'chips chips-bad' : 'chips'}>
      {options.map(as_option).map((o) => {
        const on = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            className={on ? 'chip chip-on' : 'chip'}
            aria-pressed={on}
            onClick={() => onChange(on && clearable ? '' : o.value)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

export function active_people_options(people) {
  if (!Array.isArray(people)) return [];
  return people.filter((p) => p.active === true || p.active === 1).map((p) => ({ value: p.id, label: p.name }));
}

export function PeoplePicker({ people, value, onChange }) {
  const options = active_people_options(people).map((o) => ({ value: String(o.value), label: o.label }));
  if (Array.isArray(people) && options.length === 0) {
    return <p className="hint muted small">أضف الأسماء من الإعدادات ← الأشخاص</p>;
  }
  return <ChoiceChips value={value} onChange={onChange} options={options} clearable />;
}

const squeeze = (text) => String(text ?? '').replace(/\s+/g, '');

// Starts the form on the signed-in user's own person, once per form.
export function use_own_person_default(people, value, set_value) {
  const { user } = use_session();
  const acted = useRef(false);
  useEffect(() => {
    if (acted.current || !Array.isArray(people)) return;
    acted.current = true;
    if (value) return;
    const own = squeeze(user?.display_name);
    const match = people.find((p) => p.active !== false && p.active !== 0 && squeeze(p.name) === own);
    if (match) set_value(String(match.id));
  }, [people, value, user, set_value]);
}
