// The part a payment on one debt and a payment on an account share: where
// the money comes from, who took it and a note.
import { useState } from 'react';
import { api_get } from '../lib/api.js';
import { format_number } from '../lib/format.js';
import { ChoiceChips, PeoplePicker, use_own_person_default } from './choice.jsx';
import { Field, field_error } from './field.jsx';
import { use_load } from './use-load.js';

export function use_payment_fields() {
  const people = use_load(() => api_get('/api/people'));
  const [source, set_source] = useState('cash');
  const [receiver, set_receiver] = useState('');
  const [note, set_note] = useState('');
  use_own_person_default(people.data, receiver, set_receiver);
  const received_by = source === 'cash' && receiver ? Number(receiver) : null;
  return { people: people.data, source, set_source, receiver, set_receiver, note, set_note, received_by };
}

export function PaymentFields({ fields, credit, creditWord = 'العميل', error }) {
  const { people, source, set_source, receiver, set_receiver, note, set_note } = fields;
  return (
    <>
      {Number(credit) > 0 ? (
        <Field label="من أين؟" group>
          <ChoiceChips
            value={source}
            onChange={set_source}
            options={[
              { value: 'cash', label: 'نقد' },
              { value: 'credit', label: `من رصيد ${creditWord} (${format_number(credit)})` },
            ]}
          />
        </Field>
      ) : null}
      {source === 'cash' ? (
        <Field label="بيد من؟ (المستلم)" group error={field_error(error, 'المستلم')}>
          <PeoplePicker people={people} value={receiver} onChange={set_receiver} />
        </Field>
      ) : null}
      <Field label="ملاحظة">
        <input name="note" value={note} onChange={(e) => set_note(e.target.value)} />
      </Field>
    </>
  );
}

// Empty and 0 are not amounts: a money dialog cannot be saved with them.
export function has_amount(amount) {
  return amount !== '' && amount !== null && amount !== undefined && Number(amount) > 0;
}
