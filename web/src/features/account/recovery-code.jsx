// A recovery code as written down: its groups of five kept whole, so a line
// can only break between two groups, never inside one.
export function RecoveryCode({ code }) {
  const groups = String(code ?? '').split('-');
  return (
    <div className="recovery-code mono" dir="ltr">
      {groups.map((group, i) => (
        <span key={i} className="code-group">
          {i < groups.length - 1 ? `${group}-` : group}
        </span>
      ))}
    </div>
  );
}
