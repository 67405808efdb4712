// The one-time question about the demonstration names an earlier release put
// into every shop's people list.
import { useEffect, useState } from 'react';
import { FormError } from '../../components/form-error.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';

export function SampleStaffQuestion() {
  const sample = use_load(() => api_get('/api/people/sample'));
  const [ticked, set_ticked] = useState(null);
  const action = use_action();
  const names = Array.isArray(sample.data?.names) ? sample.data.names : [];
  useEffect(() => {
    if (sample.data?.show) set_ticked((t) => t ?? new Set(names.map((n) => n.id)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sample.data]);

  if (!sample.data?.show || !ticked) return null;
  const toggle = (id) =>
    set_ticked((t) => {
      const next = new Set(t);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const answer = (hide, text) => action.run(() => api_post('/api/people/sample', { hide }), text);

  return (
    <section className="card sample-staff" aria-labelledby="sample-staff-title">
      <h3 id="sample-staff-title">أسماء تجريبية في قائمة الأشخاص</h3>
      <p>
        الإصدار السابق أضاف هذه الأسماء لكل محل عند أول تشغيل. اختر ما ليس من فريقك لإخفائه. ما استُعمل منها في بيع أو دين
        أو دفعة يبقى ظاهرًا في تلك العمليات.
      </p>
      <div className="sample-names">
        {names.map((n) => (
          <label key={n.id} className="check">
            <input type="checkbox" checked={ticked.has(n.id)} onChange={() => toggle(n.id)} /> {n.name}
            {n.used ? <span className="muted"> (مستعمل في عمليات)</span> : null}
          </label>
        ))}
      </div>
      <FormError error={action.error} />
      <div className="actions">
        <button
          type="button"
          className="primary"
          disabled={action.busy || ticked.size === 0}
          onClick={() => answer(names.filter((n) => ticked.has(n.id)).map((n) => n.id), 'أُخفيت الأسماء')}
        >
          {`أخفِ المحدَّد (${ticked.size})`}
        </button>
        <button type="button" disabled={action.busy} onClick={() => answer([], 'بقيت الأسماء كما هي')}>
          كلها من فريقي
        </button>
      </div>
    </section>
  );
}
