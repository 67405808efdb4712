// The first steps of a new shop, ticked from what the shop already holds,
// until all are done or the user hides the card on this computer.
import { Check } from 'lucide-react';
import { useState } from 'react';

const kHideKey = 'dremo_hide_start';

export function start_steps(dashboard, people, closes) {
  return [
    { done: people.length > 0, text: 'أضف أسماء الأشخاص (من يعطي ويستلم ويسحب)', href: '#/settings' },
    {
      done: Number(dashboard.stock?.items_value) > 0 || Number(dashboard.stock?.phones_count) > 0,
      text: 'أدخل البضاعة الموجودة مع عددها',
      href: '#/stock',
    },
    { done: Number(dashboard.debts?.open) > 0, text: 'أدخل الديون القديمة من الدفتر (دين قديم)', href: '#/debts/new' },
    { done: closes.length > 0, text: 'في نهاية اليوم: أغلق اليوم واكتب البصمة في الدفتر', href: '#/close' },
  ];
}

export function StartChecklist({ dashboard, people, closes }) {
  const [hidden, set_hidden] = useState(() => localStorage.getItem(kHideKey) === '1');
  if (hidden || !Array.isArray(people) || !Array.isArray(closes)) return null;
  const steps = start_steps(dashboard, people, closes);
  const done = steps.filter((s) => s.done).length;
  if (done === steps.length) return null;
  return (
    <section className="card start-card" aria-labelledby="start-title">
      <div className="start-head">
        <h3 id="start-title">{`خطوات البدء (${done} من ${steps.length})`}</h3>
        <button
          type="button"
          className="ghost small"
          onClick={() => {
            localStorage.setItem(kHideKey, '1');
            set_hidden(true);
          }}
        >
          إخفاء
        </button>
      </div>
      <ol className="start-steps">
        {steps.map((step, i) => (
          <li key={step.href} className={step.done ? 'step-done' : undefined}>
            {step.done ? (
              <>
                <span className="step-mark">
                  <Check size={16} strokeWidth={3} aria-label="تم" />
                </span>
                <span>{step.text}</span>
              </>
            ) : (
              <>
                <span className="step-mark" aria-hidden="true">
                  {i + 1}
                </span>
                <a href={step.href}>{step.text}</a>
              </>
            )}
          </li>
        ))}
      </ol>
    </section>
  );
}
