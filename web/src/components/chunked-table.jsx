// A long list drawn as tables of `size` rows with the same fixed columns, so
// the browser styles, lays out and paints only the parts on screen
// (content-visibility); paper gets every part. The column heads are repeated
// in each table for the narrow-screen labels and shown only in the first.
// A list that grows past the parts drawn so far shows its first part at once
// and draws the others in a transition that gives way to input and paint;
// until then they hold their place at their estimated height.
//
//   <ChunkedTable rows={items} className="list items-table" head={<ItemsHead />}
//                 row={(item) => <ItemRow key={item.id} item={item} />} />
import { startTransition, useEffect, useState } from 'react';

export const kChunkRows = 400;

export function ChunkedTable({ rows, className, head = null, row, tail = null, size = kChunkRows, row_em = 3 }) {
  const parts = [];
  for (let i = 0; i < rows.length; i += size) parts.push(rows.slice(i, i + size));
  const [drawn, set_drawn] = useState(1);

  useEffect(() => {
    if (drawn < parts.length) startTransition(() => set_drawn(parts.length));
  }, [drawn, parts.length]);

  return (
    <div className="table-wrap table-chunks">
      {parts.map((part, i) => {
        const height = `${part.length * row_em}em`;
        if (i >= drawn) return <div key={i} className="table-chunk-waiting" style={{ blockSize: height }} />;
        return (
          <div key={i} className="table-chunk" style={{ containIntrinsicBlockSize: `auto ${height}` }}>
            <table className={className}>
              {head}
              <tbody>
                {part.map(row)}
                {i === parts.length - 1 ? tail : null}
              </tbody>
            </table>
          </div>
        );
      })}
    </div>
  );
}
