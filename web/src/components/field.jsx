// A labelled field that can show the server's message under the control it
// concerns; custom controls read the field context to mark themselves invalid.
import { cloneElement, createContext, isValidElement, useContext, useId } from 'react';

const FieldContext = createContext({ invalid: false, errorId: undefined });

export function use_field() {
  return useContext(FieldContext);
}

// The error text when it mentions one of the words, else nothing.
export function field_error(error, ...words) {
  if (!error) return undefined;
  return words.some((w) => w && error.includes(w)) ? error : undefined;
}

const kPlainControls = new Set(['input', 'select', 'textarea']);

export function Field({ label, children, hint, group, error }) {
  const id = useId();
  const error_id = error ? `${id}-error` : undefined;
  let control = children;
  if (error && isValidElement(children) && kPlainControls.has(children.type)) {
    control = cloneElement(children, { 'aria-invalid': true, 'aria-describedby': error_id });
  }
  const note = error ? (
    <span className="field-error" id={error_id}>
      {error}
    </span>
  ) : hint ? (
    <span className="field-hint">{hint}</span>
  ) : null;
  const cls = error ? 'field field-bad' : 'field';
  const context = { invalid: Boolean(error), errorId: error_id };

  // A group of chips or buttons is a fieldset; one control sits inside its
  // label, so a click on the label focuses it.
  const Box = group ? 'fieldset' : 'label';
  const Label = group ? 'legend' : 'span';
  return (
    <FieldContext.Provider value={context}>
      <Box className={cls}>
        <Label className="field-label">{label}</Label>
        {control}
        {note}
      </Box>
    </FieldContext.Provider>
  );
}
