# The two commands a new machine needs: `make run` and `make test`.
# Both install what is missing first (scripts/setup.sh).

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)

.PHONY: setup build build-asan server web run test bench clean fuzz-build fuzz fuzz-check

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
	@$(MAKE) --no-print-directory fuzz-check
	cd web && DREMO_SERVER_BIN=$(abspath $(BUILD))/server/app/dremo-server npm test

# Coverage-guided fuzzers of the request reader, the body readers and the
# JSON readers (libFuzzer, with Debian's clang). `make fuzz` runs each for
# FUZZ_SECONDS, growing a corpus of its own in the build folder from the
# seeds in fuzz/corpus; `make test` runs each on the seeds and a few
# seconds more. A failing input is kept as $(FUZZ_BUILD)/<target>-crash-...
FUZZ_TARGETS := request body query
FUZZ_SECONDS ?= 60

fuzz-build: setup
	@CC=clang-19 CXX=clang++-19 cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t && \
	  $(FUZZ_BUILD)/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/$$t- $(FUZZ_BUILD)/corpus-$$t fuzz/corpus/$$t || exit 1; \
	done

fuzz-check: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_BUILD)/check-$$t && mkdir -p $(FUZZ_BUILD)/check-$$t && \
	  if $(FUZZ_BUILD)/$${t}_fuzz -max_total_time=3 -timeout=10 -artifact_prefix=$(FUZZ_BUILD)/$$t- \
	       $(FUZZ_BUILD)/check-$$t fuzz/corpus/$$t > $(FUZZ_BUILD)/check-$$t.log 2>&1; \
	  then echo "fuzz $$t: $$(tail -1 $(FUZZ_BUILD)/check-$$t.log)"; \
	  else cat $(FUZZ_BUILD)/check-$$t.log; exit 1; fi; \
	done

bench: build web
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
