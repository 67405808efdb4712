// Password and PIN inputs: left to right and marked by their field; a PIN
// takes Arabic-Indic digits and keeps at most six ASCII digits.
import { to_ascii_digits } from '../lib/format.js';
import { use_field } from './field.jsx';

export function clean_pin(text) {
  return to_ascii_digits(text).replace(/[^0-9]/g, '').slice(0, 6);
}

function SecretInput({ onChange, clean = (v) => v, ...props }) {
  const { invalid, errorId } = use_field();
  return (
    <input
      type="password"
      dir="ltr"
      aria-invalid={invalid || undefined}
      aria-describedby={errorId}
      {...props}
      onChange={(e) => onChange(clean(e.target.value))}
    />
  );
}

export function PasswordInput({ autoComplete = 'current-password', ...props }) {
  return <SecretInput autoComplete={autoComplete} {...props} />;
}

export function PinInput(props) {
  return <SecretInput inputMode="numeric" autoComplete="off" maxLength={6} clean={clean_pin} {...props} />;
}
