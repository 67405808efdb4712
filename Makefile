# The two commands a new machine needs: `make run` and `make test`.
# Both install what is missing first (scripts/setup.sh).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: setup build build-asan server web run test bench clean

# Each step says what it does in one line first, so a first build of a few
# minutes does not look hung.
setup:
	@bash scripts/setup.sh

# The desktop program embeds the web bundle, so it is built first.
build: setup web
	@echo "configure: cmake in $(BUILD)/ (release)"
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@echo "build: everything in $(BUILD)/ (the first build takes several minutes)"
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup web
	@echo "configure: cmake in $(ASAN_BUILD)/ (debug, ASan + UBSan)"
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDREMO_SANITIZE=ON >/dev/null
	@echo "build: everything in $(ASAN_BUILD)/ (the first build takes several minutes)"
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The web UI: packages exactly as the lockfile says, then the bundle in web/dist.
WEB_DEPS := web/node_modules/.package-lock.json
$(WEB_DEPS): web/package-lock.json
	@echo "web packages: npm ci in web/ (as web/package-lock.json says)"
	@cd web && npm ci --no-audit --no-fund
	@touch $@

web: setup $(WEB_DEPS)
	@echo "web bundle: vite build into web/dist/"
	@cd web && npm run --silent build -- --logLevel warn

# The server program alone: what `make run` starts.
server: setup
	@echo "configure: cmake in $(BUILD)/ (release)"
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@echo "build: dremo-server in $(BUILD)/ (the first build takes a few minutes)"
	@cmake --build $(BUILD) -j $(JOBS) --target dremo-server

# The demo server with the web UI in front of it on one origin; builds only
# those two. Ports: DREMO_BIND (127.0.0.1:8787) and DREMO_WEB_PORT (8080).
run: server web
	@bash scripts/run.sh ./$(BUILD)/server/app/dremo-server

test: build build-asan $(WEB_DEPS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	cd web && DREMO_SERVER_BIN=$(abspath $(BUILD))/server/app/dremo-server npm test

bench: build web
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
