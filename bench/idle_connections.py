"""Opens N keep-alive connections to the server, makes one request on each,
then holds them idle until killed."""
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
request = b"GET /api/health HTTP/1.1\r\nhost: bench\r\n\r\n"
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    s.recv(4096)
    held.append(s)
while True:
    time.sleep(60)
