// A long list drawn as tables of `size` rows with the same fixed columns, so
// the browser styles, lays out and paints only the parts on screen
// (content-visibility); paper gets every part. The column heads are repeated
// in each table for the narrow-screen labels and shown only in the first.
//
//   <ChunkedTable rows={items} className="list items-table" head={<ItemsHead />}
//                 row={(item) => <ItemRow key={item.id} item={item} />} />
export const kChunkRows = 400;

export function ChunkedTable({ rows, className, head = null, row, tail = null, size = kChunkRows, row_em = 3 }) {
  const parts = [];
  for (let i = 0; i < rows.length; i += size) parts.push(rows.slice(i, i + size));
  return (
    <div className="table-wrap table-chunks">
      {parts.map((part, i) => (
        <div key={i} className="table-chunk" style={{ containIntrinsicBlockSize: `auto ${part.length * row_em}em` }}>
          <table className={className}>
            {head}
            <tbody>
              {part.map(row)}
              {i === parts.length - 1 ? tail : null}
            </tbody>
          </table>
        </div>
      ))}
    </div>
  );
}
