// The one error value of the client: the text shown to the user and the HTTP
// status of the failed answer (0 when no answer came).
export class RequestError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'RequestError';
    this.status = status;
  }
}

export function error_text(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}
