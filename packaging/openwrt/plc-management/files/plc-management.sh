# Helpers shared by the init scripts of plcnetEndpoint and deviceEndpoint.

# Where the init scripts leave the password files the daemons read (a tmpfs on OpenWrt).
PLC_MANAGEMENT_RUN_DIR="${PLC_MANAGEMENT_RUN_DIR:-/var/run/plc-management}"

# plc_management_digest_options <section>: appends the digest-authentication options of a section
# to the procd command. A password is never put on the command line, where every local user can
# read it (ps): it goes into a file only root can read, which the daemon takes with --password-file.
# A precomputed ha1 logs in just as well, so it goes into such a file too (--ha1-file). The realm is
# passed only when set.
plc_management_digest_options() {
	local section="$1" username password realm ha1 password_file ha1_file
	config_get username "$section" username
	config_get password "$section" password
	config_get realm "$section" realm
	config_get ha1 "$section" ha1
	[ -n "$username" ] || return 0
	if [ -z "$password" ] && [ -z "$ha1" ]; then
		logger -t plc-management "section $section: username without password or ha1, authentication stays off"
		return 0
	fi
	procd_append_param command --username "$username"
	[ -n "$realm" ] && procd_append_param command --realm "$realm"
	if [ -n "$password" ]; then
		password_file="$PLC_MANAGEMENT_RUN_DIR/$section.password"
		(umask 077 && mkdir -p "$PLC_MANAGEMENT_RUN_DIR" && rm -f "$password_file" &&
			printf '%s\n' "$password" > "$password_file")
		procd_append_param command --password-file "$password_file"
	else
		ha1_file="$PLC_MANAGEMENT_RUN_DIR/$section.ha1"
		(umask 077 && mkdir -p "$PLC_MANAGEMENT_RUN_DIR" && rm -f "$ha1_file" &&
			printf '%s\n' "$ha1" > "$ha1_file")
		procd_append_param command --ha1-file "$ha1_file"
	fi
	return 0
}

# plc_management_tls_options <section>: appends the certificate and key for HTTPS when both are set.
plc_management_tls_options() {
	local section="$1" tls_cert tls_key
	config_get tls_cert "$section" tls_cert
	config_get tls_key "$section" tls_key
	[ -n "$tls_cert" ] && procd_append_param command --tls-cert "$tls_cert"
	[ -n "$tls_key" ] && procd_append_param command --tls-key "$tls_key"
	return 0
}

# plc_management_allowed_host_options <section>: appends one --allowed-host for every allowed_host of a section.
plc_management_append_allowed_host() {
	procd_append_param command --allowed-host "$1"
}
plc_management_allowed_host_options() {
	config_list_foreach "$1" allowed_host plc_management_append_allowed_host
	return 0
}

# plc_management_log_options <section>: appends the log level and the developer-log switch.
plc_management_log_options() {
	local section="$1" log_level developer_log
	config_get log_level "$section" log_level INFO
	config_get_bool developer_log "$section" developer_log 0
	procd_append_param command --log-level "$log_level"
	[ "$developer_log" -eq 1 ] && procd_append_param command --developer-log
	return 0
}
