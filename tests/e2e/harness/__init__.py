"""The end-to-end harness: a hermetic desktop, a fake service, desktop peers
on a private bus and a WebDriver client. See tests/e2e/README.md."""
