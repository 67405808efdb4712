// An amount in whole dinars, typed on an Arabic or a Latin keyboard.
import { to_ascii_digits } from '../lib/format.js';
import { use_field } from './field.jsx';

const kMaxDigits = 13;
const grouping = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

// What a typed or pasted text means: empty text, or the number of its digits.
export function parse_amount(text) {
  const digits = to_ascii_digits(text).replace(/[^0-9]/g, '').slice(0, kMaxDigits);
  return digits === '' ? '' : Number(digits);
}

export function MoneyInput({ value, onChange, autoFocus, name, money = true, label }) {
  const { invalid, errorId } = use_field();
  const empty = value === '' || value === null || value === undefined;
  return (
    <span className="money-input">
      <input
        type="text"
        dir="ltr"
        inputMode="numeric"
        autoComplete="off"
        className={money ? 'money' : undefined}
        name={name}
        aria-label={label}
        autoFocus={autoFocus}
        aria-invalid={invalid || undefined}
        aria-describedby={errorId}
        value={empty ? '' : grouping.format(Number(value))}
        onFocus={(e) => e.target.select()}
        onChange={(e) => onChange(parse_amount(e.target.value))}
      />
      {money ? (
        <>
          <button
            type="button"
            className="small ghost thousands"
            title="×1000"
            tabIndex={-1}
            onClick={() => onChange(empty || Number(value) === 0 ? 1000 : Number(value) * 1000)}
          >
            000
          </button>
          <span className="unit">د.ع</span>
        </>
      ) : null}
    </span>
  );
}
